// Apropos.cpp: the About window, whose face winks once a second.
#include "Apropos.h"

#include <QDesktopServices>
#include <QTimer>
#include <QUrl>

TApropo* Apropo = nullptr;

TApropo::TApropo(QWidget* parent) : TForm(parent)
{
    setupUi(this);
    // The timer is no widget, so the description cannot hold it (uic builds widgets only);
    // it is made here with its described interval and runs from its creation, shown or not.
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(Timer1); });
    Timer1->start();
}

TApropo::~TApropo()
{
    if (Apropo == this)
        Apropo = nullptr;
}

void TApropo::commande1Click(QObject*)
{
    Close();
}

void TApropo::FormCreate(QObject*)
{
    setPosition(poScreenCenter);
    borgne->move(244, 33);
    ouvert->move(244, 33);
    ouvert->show();
    borgne->hide();
}

void TApropo::Timer1Timer(QObject*)
{
    if (Timer1->interval() == 200) {
        Timer1->setInterval(1000);
        borgne->hide();
        ouvert->show();
    } else {
        // The winking face lies over the open one, which stays visible beneath.
        Timer1->setInterval(200);
        borgne->show();
    }
}

void TApropo::Label2Click(QObject*)
{
    QDesktopServices::openUrl(QUrl(Label2->text().trimmed()));
}
