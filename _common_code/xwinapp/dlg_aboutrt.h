#pragma once
// The About box: title line, credit text, the web-site link and the logo
// picture of the program folder centred in its frame. Built in code.
#include <QDialog>

#include <string>

class QLabel;

class CDlg_AboutRT : public QDialog {
    Q_OBJECT
public:
    // Control ids kept as object names, so tests and styles find them.
    static constexpr int kTitleId = 1002;
    static constexpr int kCreditId = 1003;
    static constexpr int kLinkId = 1004;
    static constexpr int kPictureId = 1007;
    static constexpr const char* kLogoFileName = "Logo_03.bmp";

    CDlg_AboutRT(const std::string& caption, const std::string& title, const std::string& credit,
                 const std::string& webSite, QWidget* parent = nullptr);

    int DoModal() { return exec(); }
    // Where the picture frame lies in the dialog.
    QRect PictureFrame() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    virtual void PaintPicture(QPainter& painter);

private:
    QWidget* m_pictureFrame = nullptr;
};
