#pragma once
// Helpers shared by the source files of the criteria editor.
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTreeWidgetItem>

#include <cstdint>
#include <string>

#include "platform/text_codec.h"

namespace custom_db_select {

// Tree items keep the criterion's item id, the test code or the run code here.
constexpr int kIdRole = Qt::UserRole;

inline std::int32_t ItemId(const QTreeWidgetItem* item)
{
    return item ? item->data(0, kIdRole).toInt() : 0;
}

inline QString ToGui(const std::string& text)
{
    return QString::fromStdString(pelmora::Cp1252ToUtf8(text));
}

inline std::string FromGui(const QString& text)
{
    return pelmora::Utf8ToCp1252(text.toStdString());
}

inline QDate DateOf(std::int64_t seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds).date();
}

// The picked day at the time of day the stored value had.
inline std::int64_t WithDate(std::int64_t seconds, const QDate& date)
{
    return QDateTime(date, QDateTime::fromSecsSinceEpoch(seconds).time()).toSecsSinceEpoch();
}

}  // namespace custom_db_select
