#pragma once

class TFormPrincipal;

// Opens the secondary windows when the desk asks for them, and hands a search window's
// chosen visitor back to the desk. The desk knows none of these windows.
void connectSecondaryWindows(TFormPrincipal& desk);
