// Unit2.h: the window that shows the finished shape.
#pragma once

#include "platform/forms.h"
#include "ui_Unit2.h"

class Tpourgagne : public TForm, public Ui::Tpourgagne {
    Q_OBJECT

public:
    explicit Tpourgagne(QWidget* parent = nullptr);
};

extern Tpourgagne* pourgagne;
