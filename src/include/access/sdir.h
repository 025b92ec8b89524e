/*
 * access/sdir.h
 *    The direction of a scan.
 */
#ifndef ACCESS_SDIR_H
#define ACCESS_SDIR_H

typedef enum ScanDirection
{
    BackwardScanDirection = -1,
    NoMovementScanDirection = 0,
    ForwardScanDirection = 1,
} ScanDirection;

#define ScanDirectionIsForward(direction) ((direction) == ForwardScanDirection)
#define ScanDirectionIsBackward(direction) ((direction) == BackwardScanDirection)

#endif /* ACCESS_SDIR_H */
