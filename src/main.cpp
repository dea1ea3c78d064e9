/*
 * Hands control to rara::app::run and exits with status 0 when it returns.
 */
#include "app/run.hpp"

int main() { rara::app::run(); }
