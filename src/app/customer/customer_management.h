#pragma once
// Puts customer management into the main window: the customer page under the second
// tab (its category lists filled), the classification group's two buttons, and the
// record dialog opened modally by a double-click on a record of the grid. Call once,
// after the user data has been loaded. GUI thread only.

namespace zorvik {

class CustomerPage;
class MainWindow;

// Returns the page, owned by the window.
CustomerPage* attachCustomerManagement(MainWindow& window);

}  // namespace zorvik
