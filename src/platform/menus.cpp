// menus.cpp: automatic access keys (an item whose caption has no ampersand gets the first
// letter or digit of its caption that no sibling has taken).
#include "platform/menus.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include <optional>
#include <set>

namespace platform {
namespace {

// The position of the access key in a caption, "&&" being a plain ampersand.
std::optional<qsizetype> accessKeyAt(const QString& caption)
{
    for (qsizetype i = 0; i + 1 < caption.size(); ++i) {
        if (caption[i] != '&')
            continue;
        if (caption[i + 1] == '&') {
            ++i;
            continue;
        }
        return i + 1;
    }
    return std::nullopt;
}

std::optional<char16_t> keyOf(QChar c)
{
    const char16_t upper = c.toUpper().unicode();
    if ((upper >= u'A' && upper <= u'Z') || (upper >= u'0' && upper <= u'9'))
        return upper;
    return std::nullopt;
}

} // namespace

QStringList withAccessKeys(const QStringList& captions)
{
    std::set<char16_t> taken;
    for (const QString& caption : captions)
        if (const auto at = accessKeyAt(caption))
            if (const auto key = keyOf(caption[*at]))
                taken.insert(*key);

    QStringList result;
    for (const QString& caption : captions) {
        QString text = caption;
        if (!accessKeyAt(caption)) {
            for (qsizetype i = 0; i < caption.size(); ++i) {
                const auto key = keyOf(caption[i]);
                if (key && taken.insert(*key).second) {
                    text.insert(i, '&');
                    break;
                }
            }
        }
        result << text;
    }
    return result;
}

static void assignAccessKeys(const QList<QAction*>& actions)
{
    QStringList captions;
    for (const QAction* action : actions)
        captions << action->text();
    const QStringList keyed = withAccessKeys(captions);
    for (qsizetype i = 0; i < actions.size(); ++i) {
        actions[i]->setText(keyed[i]);
        if (QMenu* menu = actions[i]->menu())
            assignAccessKeys(menu->actions());
    }
}

void assignAccessKeys(QMenuBar* bar)
{
    assignAccessKeys(bar->actions());
}

} // namespace platform
