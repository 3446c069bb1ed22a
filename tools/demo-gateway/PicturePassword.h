#pragma once

#include <QByteArray>
#include <QString>

// A new picture password: four random digits.
QString NewPictureCode();

// The digits drawn into a black-and-white Windows bitmap (1 bit per pixel), as the operators'
// pages served them. The seed moves the digits up and down and scatters a few dots, so that
// the same code need not give the same picture.
QByteArray RenderPictureBmp(const QString& digits, quint32 seed);

inline constexpr int kPictureWidth = 96;
inline constexpr int kPictureHeight = 36;
