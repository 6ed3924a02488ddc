// forms.h: windows built from their descriptions, and the application that owns them.
#pragma once

#include <QColor>
#include <QMainWindow>
#include <QString>

#include <memory>
#include <vector>

class QApplication;

namespace placement {
class FirstPlacement;
}

// The application title: the program's file name without its folder, cut at the first
// dot, every character after the first in lower case.
QString applicationTitle(const QString& programPath);

namespace platform {

// While a window is built, gives each widget the font height its description sets as soon
// as it is set, so that no text is laid out, and no font loaded, for the font before it;
// applyFontHeights() after the build then finds nothing left to change.
class FontHeightsAsSet : public QObject {
public:
    FontHeightsAsSet();
    ~FontHeightsAsSet() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace platform

// A window of the game. Its description sets the properties below; the application
// finishes building it, then raises its creation event.
class TForm : public QMainWindow {
    Q_OBJECT
    Q_PROPERTY(Position position READ position WRITE setPosition)
    Q_PROPERTY(QColor color READ color WRITE setColor)
    Q_PROPERTY(int designLeft MEMBER m_designLeft)
    Q_PROPERTY(int designTop MEMBER m_designTop)
    Q_PROPERTY(int outerWidth MEMBER m_outerWidth)
    Q_PROPERTY(int outerHeight MEMBER m_outerHeight)
    Q_PROPERTY(int clientWidth MEMBER m_clientWidth)
    Q_PROPERTY(int clientHeight MEMBER m_clientHeight)
    Q_PROPERTY(QString icons READ icons WRITE setIcons)

public:
    enum Position { poDesigned, poScreenCenter };
    Q_ENUM(Position)

    explicit TForm(QWidget* parent = nullptr);
    ~TForm() override;

    Position position() const { return m_position; }
    void setPosition(Position position);
    QColor color() const { return m_color; }
    void setColor(const QColor& color);
    QString icons() const { return m_icons; }
    void setIcons(const QString& files);

    // Shows a hidden window in front and active; brings a visible one to the front.
    void Show();
    // The main window's Close ends the program; any other window's hides it.
    void Close();

    // Completes what the description cannot say in Qt's terms; the application calls it
    // once, after the constructor.
    void loaded();

signals:
    void Create(QObject* Sender);

protected:
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void applyGround();

    Position m_position = poDesigned;
    QColor m_color;
    QString m_icons;
    int m_designLeft = 0;
    int m_designTop = 0;
    int m_outerWidth = 0;
    int m_outerHeight = 0;
    int m_clientWidth = 0;
    int m_clientHeight = 0;
    std::unique_ptr<placement::FirstPlacement> m_placement;
};

// Owns the toolkit's application object and the windows for the life of the process; the
// first window created is the main window. Each window clears its own program-wide reference
// when it is destroyed.
class TApplication {
public:
    explicit TApplication(std::unique_ptr<QApplication> toolkit);
    ~TApplication();
    TApplication(const TApplication&) = delete;
    TApplication& operator=(const TApplication&) = delete;

    // Gives the toolkit's object back, so that it outlives this one (a test program keeps one
    // from test to test).
    std::unique_ptr<QApplication> releaseToolkit();

    template <class Form>
    void CreateForm(Form*& reference)
    {
        {
            const platform::FontHeightsAsSet fontHeights;
            reference = new Form();
        }
        adopt(reference);
        emit reference->Create(reference);
    }

    TForm* MainForm() const { return m_forms.empty() ? nullptr : m_forms.front().get(); }
    QString Title() const;

    // Shows the main window and dispatches events until the application is told to end.
    int Run();
    // Ends the process at once, from inside the handler that calls it: the windows are
    // destroyed, the sound stops, the toolkit's object ends, every module's shutdown runs, and
    // nothing that called the handler runs on.
    [[noreturn]] void Halt(int exitCode = 0);

private:
    void adopt(TForm* form);
    void destroyForms();

    std::unique_ptr<QApplication> m_toolkit; // first: it ends after the windows
    std::vector<std::unique_ptr<TForm>> m_forms;
};

extern TApplication* Application;

// Sets the pixel height of every font that a description gives with a negative height
// (the character height without internal leading), parents before children.
void applyFontHeights(QWidget* root);
