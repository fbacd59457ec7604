#pragma once

#include <QAnyStringView>
#include <QRect>

// A control built in code, named and placed as a form file places it; returned for the form's member.
template <class W> W *Place(W *Widget, QAnyStringView Name, const QRect &Geometry)
{
    Widget->setObjectName(Name);
    Widget->setGeometry(Geometry);
    return Widget;
}

template <class W> W *Place(W *Widget, QAnyStringView Name, int X, int Y, int Width, int Height)
{
    return Place(Widget, Name, QRect(X, Y, Width, Height));
}
