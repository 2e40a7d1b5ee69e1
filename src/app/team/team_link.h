#pragma once
// Puts the team store into the running window: at start, a team named in user/team.conninfo
// is connected in the background (offline when its server cannot be reached); while a team
// store is installed, it wakes the window as soon as a colleague's change is notified (no
// polling), and the window refills the category lists (keeping the main window's chosen
// category) and shows again the category on the grid when its companies changed (never under
// an open record dialog: then once it closes). Without a team nothing of this runs.
// GUI thread only.

namespace zorvik {

class MainWindow;

// At the end of the window's start, once the database and the marketing store are open.
void attachTeam(MainWindow& window);
// After the join dialog installed a team store.
void teamJoined(MainWindow& window);
// After a record dialog closed: a colleague's change to the category on the grid that came while
// it was open (and was held back, since the dialog reads the current page) is shown now.
void recordDialogClosed(MainWindow& window);

}  // namespace zorvik
