#pragma once
// The window services a benchmark installs for its lifetime: the editors
// and views it drives find their main window through them, and nothing
// else is asked of them.

#include "app/main-services.h"

class BenchServices : public MainServices {
public:
    explicit BenchServices(QObject* w) : window(w) { setMainServices(this); }
    ~BenchServices() override { setMainServices(nullptr); }
    BenchServices(const BenchServices&) = delete;
    BenchServices& operator=(const BenchServices&) = delete;
    QObject* mainWindow() override { return window; }
    QObject* window;
};
