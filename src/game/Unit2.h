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
    // Gives its box the picture of the finished shape, checked by preparePicture() ahead or
    // now, and decoded and scaled when the window first shows. A picture that cannot be read
    // or would not decode throws std::runtime_error with the reason, so the game does not start.
    explicit Tpourgagne(QWidget* parent = nullptr);
    ~Tpourgagne() override;

    // The controls by their names in the description, which builds them as the window's children.
    const Ui::Tpourgagne& ui() const { return *m_ui; }

    // Starts reading and checking the picture on a thread of its own, so that the verdict is
    // ready by the time the window is built; called at the top of start-up.
    static void preparePicture();

public slots:
    void gagneClick(QObject* Sender = nullptr);

private:
    std::unique_ptr<Ui::Tpourgagne> m_ui;
};

extern Tpourgagne* pourgagne;
