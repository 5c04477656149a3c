#pragma once

#include <QCoreApplication>

// The window's texts are translated where they are used, in the language of
// the run. Nothing is known by its text: a folder is known by its node, a
// column by its place, an action by its object name.
struct JobSpaceText
{
    Q_DECLARE_TR_FUNCTIONS(JobSpace)
};

