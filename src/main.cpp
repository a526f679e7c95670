#include "cmd/root.hpp"

int main(int argc, char** argv) { return quelora::cmd::Execute(argc, argv); }
