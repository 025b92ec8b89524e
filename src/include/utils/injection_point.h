/*
 * utils/injection_point.h
 *    Injection points: named places in the code where tests could attach callbacks. This
 *    build has no injection-point support: every entry but the shared-memory sizing and
 *    set-up raises an ERROR.
 */
#ifndef UTILS_INJECTION_POINT_H
#define UTILS_INJECTION_POINT_H

void InjectionPointAttach(const char *name, const char *library, const char *function,
                          const void *private_data, int private_data_size);
bool InjectionPointDetach(const char *name);
void InjectionPointLoad(const char *name);
void InjectionPointRun(const char *name, void *arg);
void InjectionPointCached(const char *name, void *arg);
bool IsInjectionPointAttached(const char *name);

Size InjectionPointShmemSize(void);
void InjectionPointShmemInit(void);

#endif /* UTILS_INJECTION_POINT_H */
