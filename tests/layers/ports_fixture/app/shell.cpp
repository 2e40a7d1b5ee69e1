// Fetches messages and fields at the call and passes both as arguments.
void run() { showCommandResult(platform::messages(), platform::fields()); }
