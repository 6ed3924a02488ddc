// Apropos.cpp: the About window, whose face winks once a second.

// Before the window's header: setupUi's parameter is named Apropo, and would shadow the
// program-wide Apropo declared there.
#include "ui_Apropos.h"

#include "Apropos.h"

#include <QDesktopServices>
#include <QTimer>
#include <QUrl>

TApropo* Apropo = nullptr;

TApropo::TApropo(QWidget* parent) : TForm(parent), m_ui(std::make_unique<Ui::TApropo>())
{
    m_ui->setupUi(this);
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
    m_ui->borgne->move(244, 33);
    m_ui->ouvert->move(244, 33);
    m_ui->ouvert->show();
    m_ui->borgne->hide();
}

void TApropo::Timer1Timer(QObject*)
{
    if (Timer1->interval() == 200) {
        Timer1->setInterval(1000);
        m_ui->borgne->hide();
        m_ui->ouvert->show();
    } else {
        // The winking face lies over the open one, which stays visible beneath.
        Timer1->setInterval(200);
        m_ui->borgne->show();
    }
}

void TApropo::Label2Click(QObject*)
{
    QDesktopServices::openUrl(QUrl(m_ui->Label2->text().trimmed()));
}
