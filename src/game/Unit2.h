// Unit2.h: the window that shows the finished shape.
#pragma once

#include "platform/forms.h"

#include <memory>

namespace Ui {
class Tpourgagne;
}

class Tpourgagne : public TForm {
    Q_OBJECT

public:
    // Decodes the picture of the finished shape into its box; a picture that cannot be
    // read or decoded throws std::runtime_error with the reason, so the game does not start.
    explicit Tpourgagne(QWidget* parent = nullptr);
    ~Tpourgagne() override;

    // The controls by their names in the description, which builds them as the window's children.
    const Ui::Tpourgagne& ui() const { return *m_ui; }

public slots:
    void gagneClick(QObject* Sender = nullptr);

private:
    std::unique_ptr<Ui::Tpourgagne> m_ui;
};

extern Tpourgagne* pourgagne;
