// velnomar-cli: author SACD disc images from the command line.
#include "velnomar/cli/cli_main.h"

int main(int argc, char** argv) { return velnomar::cli::cli_main(argc, argv); }
