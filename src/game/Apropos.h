// Apropos.h: the About window.
#pragma once

#include "platform/forms.h"
#include "ui_Apropos.h"

class TApropo : public TForm, public Ui::TApropo {
    Q_OBJECT

public:
    explicit TApropo(QWidget* parent = nullptr);

public slots:
    void FormCreate(QObject* Sender);
};

extern TApropo* Apropo;
