// dialogs.cpp: the message box, centred on the screen like the game's windows.
#include "platform/dialogs.h"

#include "accessibility/accessibility.h"
#include "placement/firstplacement.h"
#include "platform/forms.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QSpacerItem>

#include <algorithm>

namespace {

// The width a window needs for the manager to show `title` whole. Managers draw the title in a
// font of their own beside buttons of their own (an icon, minimise, maximise, close; GNOME's
// centres the title between them), and none tells either to the program: the title is measured
// bold at 15 pixels or the system's title-bar size, whichever is larger (the desktops' defaults
// are 8 to 11 points bold), with room for four buttons on each side.
int widthForTitle(const QString& title)
{
    QFont font = QApplication::font("QMdiSubWindowTitleBar");
    font.setBold(true);
    const QFontInfo given(font);
    font.setPixelSize(std::max(15, given.pixelSize()));
    const QFontMetrics metrics(font);
    return metrics.horizontalAdvance(title) + 8 * metrics.height();
}

} // namespace

void ShowMessage(const QString& text)
{
    QMessageBox box;
    box.setWindowTitle(Application ? Application->Title() : QString());
    box.setText(text);
    box.setAccessibleDescription(accessibility::alertText(text));
    box.setTextFormat(Qt::PlainText);
    box.setIcon(QMessageBox::NoIcon);
    QPushButton* ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    ok->setIcon(QIcon());
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
    // The box fixes its own size from its layout as it shows (checked on Qt 6.4 and 6.8): a row
    // as wide as the title needs widens it. Set last, since setting an icon or texts lays the
    // box out anew.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
        grid->addItem(new QSpacerItem(widthForTitle(box.windowTitle()), 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                      grid->rowCount(), 0, 1, grid->columnCount());
    placement::openOver(&box, Application ? Application->MainForm() : nullptr);
    // The box sizes itself as it shows, so it is centred by the size it takes.
    placement::FirstPlacement centred(&box, placement::FirstPlacement::ScreenCenter, QPoint(), QSize(), QSize());
    box.exec();
}
