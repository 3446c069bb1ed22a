#pragma once

class QComboBox;
class QPushButton;

// Enter in an editable list presses the window's default button at once, also while the list's
// inline completion has part of the text selected (which would otherwise swallow the first
// Enter). With the drop-down open, Enter still only picks the entry.
void EnterConfirms(QComboBox* combo, QPushButton* defaultButton);
