// Unit2.h: the window that shows the finished shape.
#pragma once

#include "platform/forms.h"
#include "ui_Unit2.h"

class Tpourgagne : public TForm, public Ui::Tpourgagne {
    Q_OBJECT

public:
    // Puts the picture of the finished shape into its box: the one preparePicture() made
    // ahead, or one read and decoded now. A picture that cannot be read or decoded throws
    // std::runtime_error with the reason, so the game does not start.
    explicit Tpourgagne(QWidget* parent = nullptr);

    // Starts reading, decoding and scaling the picture on a thread of its own, so that it is
    // ready by the time the window is built; called at the top of start-up.
    static void preparePicture();

public slots:
    void gagneClick(QObject* Sender = nullptr);
};

extern Tpourgagne* pourgagne;
