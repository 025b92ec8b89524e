/*
 * bootstrap/bootstrap.h
 *    Bootstrap mode, which creates the initial catalogs of a new cluster.
 */
#ifndef BOOTSTRAP_BOOTSTRAP_H
#define BOOTSTRAP_BOOTSTRAP_H

qz_noreturn void BootstrapModeMain(int argc, char *argv[], bool check_only);

/*
 * The I/O data of a type from the bootstrap type table, used while the type catalog cannot
 * be read yet; ERROR for a type the table does not hold.
 */
void boot_get_type_io_data(Oid typid, int16 *typlen, bool *typbyval, char *typalign,
                           char *typdelim, Oid *typioparam, Oid *typinput, Oid *typoutput);

#endif /* BOOTSTRAP_BOOTSTRAP_H */
