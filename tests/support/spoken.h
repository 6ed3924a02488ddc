// spoken.h: what a screen reader is told of a label by itself, read offscreen, where no screen
// reader listens: from Qt 6.8 on, Qt's announcements as they are sent; before, the label's
// notification while it shows.
#pragma once

#include "support/gamewindows.h"

#include "accessibility/accessibility.h"

#include <QAccessible>
#include <QApplication>
#include <QStringList>

#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
// Qt's announcements as they are sent (no screen reader listens offscreen): their words, and
// whether they came from the widget with the focus, where there is one.
inline QStringList announced;
inline QStringList announcedBesideTheFocus;

inline void recordAnnouncement(QAccessibleEvent* event)
{
    if (event->type() != QAccessible::Announcement)
        return;
    const QString words = static_cast<QAccessibleAnnouncementEvent*>(event)->message();
    announced << words;
    if (QApplication::focusWidget() && event->object() != QApplication::focusWidget())
        announcedBesideTheFocus << words;
}
#endif

// What a screen reader is told of a label by itself: from Qt 6.8 on, the announcements since
// the last look; before, the text of the notification while it shows.
inline QStringList spoken(const TLabel* label)
{
    QStringList words;
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    // By their words: the total's and the notice's never meet (a hidden card's drop begins
    // with its own words).
    const QString caption = label == Vorlane->ui().Label1 ? "Total actuel" : label->text().trimmed();
    for (auto it = announced.begin(); it != announced.end();) {
        if (it->contains(caption)) {
            words << *it;
            it = announced.erase(it);
        } else {
            ++it;
        }
    }
#else
    const auto* announcement = label->findChild<accessibility::Announcement*>(QString(), Qt::FindDirectChildrenOnly);
    if (!announcement)
        return {"(not announced)"};
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(const_cast<accessibility::Announcement*>(announcement));
    if (!iface || iface->role() != QAccessible::Notification)
        return {"(no notification)"};
    if (!iface->state().invisible)
        words << iface->text(QAccessible::Name);
#endif
    return words;
}


// Before the game's windows are made; a test program calls it once.
inline void listenToAnnouncements()
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    QAccessible::installUpdateHandler(recordAnnouncement);
#endif
}
