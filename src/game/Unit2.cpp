// Unit2.cpp: the window that shows the finished shape.
#include "Unit2.h"

Tpourgagne* pourgagne = nullptr;

Tpourgagne::Tpourgagne(QWidget* parent) : TForm(parent)
{
    setupUi(this);
}
