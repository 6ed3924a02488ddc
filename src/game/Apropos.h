// Apropos.h: the About window, whose face winks once a second.
#pragma once

#include "platform/forms.h"

#include <memory>

class QTimer;

namespace Ui {
class TApropo;
}

class TApropo : public TForm {
    Q_OBJECT

public:
    explicit TApropo(QWidget* parent = nullptr);
    ~TApropo() override;

    // The controls by their names in the description, which builds them as the window's children.
    const Ui::TApropo& ui() const { return *m_ui; }

    // The wink's clock: its interval is the phase, 1000 ms open-eyed, 200 ms winking.
    QTimer* Timer1;

public slots:
    void commande1Click(QObject* Sender = nullptr);
    void FormCreate(QObject* Sender);
    void Timer1Timer(QObject* Sender = nullptr);
    void Label2Click(QObject* Sender = nullptr);

private:
    std::unique_ptr<Ui::TApropo> m_ui;
};

extern TApropo* Apropo;
