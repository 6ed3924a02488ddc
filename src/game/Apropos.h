// Apropos.h: the About window, whose face winks once a second.
#pragma once

#include "platform/forms.h"
#include "ui_Apropos.h"

class QTimer;

class TApropo : public TForm, public Ui::TApropo {
    Q_OBJECT

public:
    explicit TApropo(QWidget* parent = nullptr);
    ~TApropo() override;

    // The wink's clock: its interval is the phase, 1000 ms open-eyed, 200 ms winking.
    QTimer* Timer1;

public slots:
    void commande1Click(QObject* Sender = nullptr);
    void FormCreate(QObject* Sender);
    void Timer1Timer(QObject* Sender = nullptr);
    void Label2Click(QObject* Sender = nullptr);
};

extern TApropo* Apropo;
