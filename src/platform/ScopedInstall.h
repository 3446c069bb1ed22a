#pragma once

// Installs an implementation of one of the program's process-wide interfaces (the clock, the log
// sink, the prompt boxes) for the lifetime of the guard, then restores the one before it.
template <typename T, T* (*Installed)(), void (*Install)(T*)>
class TScopedInstall {
public:
    explicit TScopedInstall(T* implementation) : m_previous(Installed()) {
        Install(implementation);
    }
    ~TScopedInstall() { Install(m_previous); }
    TScopedInstall(const TScopedInstall&) = delete;
    TScopedInstall& operator=(const TScopedInstall&) = delete;

private:
    T* m_previous;
};
