#pragma once
// Main-window base of the family's MDI programs: the derived frame creates its
// toolbars in CreateToolBars; the base puts the logo at the right end of the
// top toolbar row, opens the maker's web site when it is clicked, and keeps
// the logo in place on every resize.
#include <QMainWindow>
#include <QString>

#include <string>

class CBitmapButtonLogo;

class CXMDIFrameWnd : public QMainWindow {
    Q_OBJECT
public:
    // logoResource: the picture whose size the logo takes (a resource path);
    // logoFileName: the picture painted on it, relative to the program folder.
    CXMDIFrameWnd(QString logoResource, std::string logoFileName, QWidget* parent = nullptr);
    ~CXMDIFrameWnd() override;

    // Creates the toolbars and the logo; false when the frame must not be used.
    virtual bool OnCreate();
    // Supplied by the derived frame: creates and docks its toolbars.
    virtual bool CreateToolBars() = 0;

    const std::string& GetLogoFileName() const { return m_logoFileName; }
    CBitmapButtonLogo* LogoButton() const { return m_logo; }

    // Opens the web site; shows why when no browser could.
    virtual void OnLogoClick();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    CBitmapButtonLogo* m_logo = nullptr;
    QString m_logoResource;
    std::string m_logoFileName;
};
