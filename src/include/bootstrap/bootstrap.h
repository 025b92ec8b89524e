/*
 * bootstrap/bootstrap.h
 *    Bootstrap mode, which creates the initial catalogs of a new cluster.
 */
#ifndef BOOTSTRAP_BOOTSTRAP_H
#define BOOTSTRAP_BOOTSTRAP_H

qz_noreturn void BootstrapModeMain(int argc, char *argv[], bool check_only);

#endif /* BOOTSTRAP_BOOTSTRAP_H */
