/*
 * Gives a dock class one named getter and setter per gas, over a single pair of indexed methods. A
 * dock derives from the template with itself as the argument; each accessor hands its fixed gas
 * code to Get or Set, which cast back to the dock and call its method. No state is kept here, so
 * the dock's own data decides every answer.
 */
#pragma once

#include "DockRecords.h"

// The sensor support properties of a dock link whose configuration block has a sensor support
// word (bit 2^n: gas code n supported): Dock provides GetSensorSupported and SetSensorSupported.
template <class Dock>
class TSensorSupportProperties {
public:
    bool O2_Supported() const { return Get(ssO2); }
    void SetO2_Supported(bool v) { Set(ssO2, v); }
    bool CO_Supported() const { return Get(ssCO); }
    void SetCO_Supported(bool v) { Set(ssCO, v); }
    bool H2S_Supported() const { return Get(ssH2S); }
    void SetH2S_Supported(bool v) { Set(ssH2S, v); }
    bool SO2_Supported() const { return Get(ssSO2); }
    void SetSO2_Supported(bool v) { Set(ssSO2, v); }
    // Passes its own code, separate from ssCO and ssCO_Plus, so a caller wanting several CO
    // variants must set each one.
    bool CO_Minus_Supported() const { return Get(ssCO_Minus); }
    void SetCO_Minus_Supported(bool v) { Set(ssCO_Minus, v); }
    bool CL2_Supported() const { return Get(ssCL2); }
    void SetCL2_Supported(bool v) { Set(ssCL2, v); }
    bool CLO2_Supported() const { return Get(ssCLO2); }
    void SetCLO2_Supported(bool v) { Set(ssCLO2, v); }
    bool NH3_Supported() const { return Get(ssNH3); }
    void SetNH3_Supported(bool v) { Set(ssNH3, v); }
    bool NO2_Supported() const { return Get(ssNO2); }
    void SetNO2_Supported(bool v) { Set(ssNO2, v); }
    bool PH3_Supported() const { return Get(ssPH3); }
    void SetPH3_Supported(bool v) { Set(ssPH3, v); }
    bool HCN_Supported() const { return Get(ssHCN); }
    void SetHCN_Supported(bool v) { Set(ssHCN, v); }
    bool CO_Plus_Supported() const { return Get(ssCO_Plus); }
    void SetCO_Plus_Supported(bool v) { Set(ssCO_Plus, v); }
    bool SO2_High_Supported() const { return Get(ssSO2_High); }
    void SetSO2_High_Supported(bool v) { Set(ssSO2_High, v); }

private:
    // The cast is valid only if the object really is a Dock; GetSensorSupported must be const and
    // accessible from this base.
    bool Get(int index) const { return static_cast<const Dock *>(this)->GetSensorSupported(index); }
    void Set(int index, bool v) { static_cast<Dock *>(this)->SetSensorSupported(index, v); }
};
