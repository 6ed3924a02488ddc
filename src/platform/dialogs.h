// dialogs.h: the modal message box.
#pragma once

#include <QString>

// Shows `text` in a modal box titled with the application title, with no icon and one
// button "OK", centred on the screen; returns when the player closes it.
void ShowMessage(const QString& text);
