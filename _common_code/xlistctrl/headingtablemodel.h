#pragma once
// The table model part that the list and the tree grid share: the column
// headings, their count, and cells that can be selected. Each view's model
// adds its own rows and texts.
#include <QAbstractTableModel>
#include <QString>

#include <vector>

class HeadingTableModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    int columnCount(const QModelIndex& parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : static_cast<int>(headings_.size());
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
            section >= static_cast<int>(headings_.size()))
            return {};
        return headings_[static_cast<std::size_t>(section)];
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
    }

    void InsertHeading(int column, const QString& text)
    {
        beginInsertColumns(QModelIndex(), column, column);
        headings_.insert(headings_.begin() + column, text);
        endInsertColumns();
    }
    void RemoveHeading(int column)
    {
        beginRemoveColumns(QModelIndex(), column, column);
        headings_.erase(headings_.begin() + column);
        endRemoveColumns();
    }

private:
    std::vector<QString> headings_;
};
