#pragma once

#include <QString>
#include <QStringList>
#include <array>

// What the dock configuration display keeps between its steps (VXDockConfigTab.cpp, VXDockGasSetup.cpp).
struct TDockConfigData {
    // A display under way: one asked for from inside its waits returns at once.
    bool ConfigShowing = false;
    // The components of the dock's gas type; gas row n shows component n - 1.
    QStringList GasComponentNames;
    // The range each gas row's concentration may take.
    std::array<int, 4> CalGasRangeMin{}, CalGasRangeMax{};
    // VantrelixGasSetup.ini beside the program.
    QString GasSetupFileName = DefaultGasSetupFileName();
    static QString DefaultGasSetupFileName();
};
