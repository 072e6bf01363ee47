#pragma once

// Shows the wait cursor while a database call runs on the interface thread; installed
// once as the data layer's call hook.
void installBusyCursor();
