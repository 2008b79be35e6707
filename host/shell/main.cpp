// Nolt's desktop host.
#include "gtk_shell.hpp"

// The options are parsed before the shell exists; run's result becomes the exit status.
int main(int argc, char** argv) {
    nolt::GtkShell shell(nolt::parse_shell_options(argc, argv));
    return nolt::run(shell);
}
