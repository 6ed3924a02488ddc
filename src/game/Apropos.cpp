// Apropos.cpp: the About window.
#include "Apropos.h"

TApropo* Apropo = nullptr;

TApropo::TApropo(QWidget* parent) : TForm(parent)
{
    setupUi(this);
}

void TApropo::FormCreate(QObject*)
{
    setPosition(poScreenCenter);
}
