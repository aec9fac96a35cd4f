#pragma once

#include <QString>

class QWidget;

// Every message box of the tool goes through here, so that tests record instead of blocking.
class MessageBoxes {
public:
    enum class Icon { None, Information, Warning };
    virtual ~MessageBoxes() = default;
    // A modal box with one OK button.
    virtual void show(const QString& text, const QString& title, Icon icon) = 0;
    // A modal question with 是 and 否; true for 是. 否 is the default, so that a stray Enter
    // changes nothing.
    virtual bool ask(const QString& text, const QString& title) = 0;
};

class QtMessageBoxes final : public MessageBoxes {
public:
    explicit QtMessageBoxes(QWidget* parent = nullptr) : parent_(parent) {}
    void setParent(QWidget* parent) { parent_ = parent; }
    void show(const QString& text, const QString& title, Icon icon) override;
    bool ask(const QString& text, const QString& title) override;

private:
    QWidget* parent_;
};
