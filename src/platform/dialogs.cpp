// dialogs.cpp: the message box, centred on the screen like the game's windows.
#include "platform/dialogs.h"

#include "platform/accessibility.h"
#include "platform/forms.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>

void ShowMessage(const QString& text)
{
    QMessageBox box;
    box.setWindowTitle(Application ? Application->Title() : QString());
    box.setText(text);
    box.setAccessibleDescription(platform::alertText(text));
    box.setTextFormat(Qt::PlainText);
    box.setIcon(QMessageBox::NoIcon);
    QPushButton* ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    ok->setIcon(QIcon());
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
    platform::openOverMainWindow(&box);
    // The box sizes itself as it shows, so it is centred by the size it takes.
    platform::FirstPlacement placement(&box, platform::FirstPlacement::ScreenCenter, QPoint(), QSize(), QSize());
    box.exec();
}
