/*
 * Pins the exact French text of four errors, compared as strings, and a null pointer for end of
 * data, cancellation and success, so a caller must test the result before printing it.
 */
#include <gtest/gtest.h>

#include "common/status.h"

TEST(StatusMessage, ErrorsHaveTheirTextResultsHaveNone) {
    EXPECT_STREQ(status_message(ERR_INPUT_OPEN), "Erreur d'ouverture du fichier en entrée");
    EXPECT_STREQ(status_message(ERR_OUTPUT_WRITE), "Erreur d'écriture du fichier en sortie");
    EXPECT_STREQ(status_message(ERR_NO_VALID_BLOCK),
                 "Erreur aucun bloc valide dans le fichier wav");
    EXPECT_STREQ(status_message(ERR_WAV_FORMAT),
                 "Erreur : format audio du fichier .wav non pris en charge");
    EXPECT_EQ(status_message(STATUS_END_OF_DATA), nullptr);
    EXPECT_EQ(status_message(STATUS_CANCELLED), nullptr);
    EXPECT_EQ(status_message(STATUS_OK), nullptr);
}
