#include "run/run.h"

int main(int argc, char** argv) { return peldra::Run(argc, argv); }
