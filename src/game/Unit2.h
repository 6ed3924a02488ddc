// Unit2.h: the window that shows the finished shape.
#pragma once

#include "platform/forms.h"
#include "ui_Unit2.h"

class Tpourgagne : public TForm, public Ui::Tpourgagne {
    Q_OBJECT

public:
    // Decodes the picture of the finished shape into its box; a picture that cannot be
    // read or decoded throws std::runtime_error with the reason, so the game does not start.
    explicit Tpourgagne(QWidget* parent = nullptr);
    ~Tpourgagne() override;

public slots:
    void gagneClick(QObject* Sender = nullptr);
};

extern Tpourgagne* pourgagne;
