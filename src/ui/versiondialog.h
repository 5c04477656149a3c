#pragma once

class QWidget;

/**
 * The version dialog "バージョン情報": maker, product name and version of this
 * program, centred on `owner`, opened modal to it without a nested event
 * loop and freed when it closes.
 */
void ShowVersionDialog(QWidget *owner);
