#pragma once

class QDialog;
class QDialogButtonBox;

/**
 * The "OK" (default, accepts; object name ButtonOK) and "キャンセル" (rejects;
 * ButtonCancel) buttons of a small dialog, for its layout.
 */
QDialogButtonBox *okCancelButtons(QDialog *dialog);
