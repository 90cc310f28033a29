#ifndef BOBINALIX_GUI_CONTROLS_H
#define BOBINALIX_GUI_CONTROLS_H

/* The control ids of the dialog template "dialogbox". Plain #defines, so the
   Windows resource compiler can read this header too. */

#define IDC_EXECUTE 1      /* "Exécuter la conversion", the default button (IDOK) */
#define IDC_QUIT 2         /* "Quitter bobinalix" (IDCANCEL: Escape, close box) */
#define IDC_CLEAR 4        /* "Effacer la fenêtre" */
#define IDC_FILE_PATH 600  /* edit field: the input path */
#define IDC_BROWSE 601     /* "Parcourir..." */
#define IDC_WAV_TO_K7 730  /* radio button "wav>k7" */
#define IDC_K7_TO_WAV 731  /* radio button "k7>wav" */
#define IDC_PHASE 791      /* check box "inversion de phase" */
#define IDC_ZERO_LEVEL 801 /* edit field "niveau zéro" */
#define IDC_NOISE 802      /* edit field "amplitude du bruit" */
#define IDC_LOG 900        /* list box: the message log */
#define IDC_NONE -1        /* the group boxes and labels, which nothing addresses */

#endif
