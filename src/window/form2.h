#pragma once

#include <QWidget>

// The splash window that stands in the main window's place while the reader ends.
class Form2 : public QWidget
{
    Q_OBJECT

public:
    explicit Form2(QWidget *parent = nullptr);
};
