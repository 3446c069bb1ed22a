#pragma once

class QCoreApplication;

// SIGTERM and SIGINT end the event loop of app (through a socket pair, so that the handler does
// only what a signal handler may), and a reader of our output that went away (SIGPIPE) does not
// end the server. False when the socket pair could not be made.
bool QuitOnSignals(QCoreApplication& app);
