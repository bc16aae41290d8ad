-- Test database of DragPelmora and QelDownload: championships, drivers,
-- tracks, vehicles, tests and runs. DATABASE/DrkTest_DB_200run.db is made
-- from this file when it is missing; both programs then read and write it.
--
-- The runs table is at schema version 4 here (all column groups present);
-- an older database is upgraded in place when it is opened. The counters are
-- the tables' own automatic numbers; the codes are what rows refer to, one
-- above the highest when a row is added, and unique. Code 0 of each name
-- table is the default "None". Names compare without regard to case; a
-- test's file is found by its name and folder as they are, through their
-- index. Dates are ISO-8601 text in local time; texts are UTF-8.

BEGIN TRANSACTION;

CREATE TABLE TAB_CAMPIONATI (
    COUNTER_TAB_CAMPIONATI INTEGER PRIMARY KEY AUTOINCREMENT,
    CODICE_CAMPIONATO      INTEGER NOT NULL UNIQUE,
    NOME_CAMPIONATO        TEXT COLLATE NOCASE
);

CREATE TABLE TAB_PILOTI (
    COUNTER_PILOTI INTEGER PRIMARY KEY AUTOINCREMENT,
    CODICE_PILOTA  INTEGER NOT NULL UNIQUE,
    NOME_PILOTA    TEXT COLLATE NOCASE
);

CREATE TABLE TAB_PISTE (
    COUNTER_TAB_PISTE INTEGER PRIMARY KEY AUTOINCREMENT,
    CODICE_PISTA      INTEGER NOT NULL UNIQUE,
    NOME_PISTA        TEXT COLLATE NOCASE
);

CREATE TABLE TAB_VEICOLI (
    COUNTER_TAB_VEICOLI INTEGER PRIMARY KEY AUTOINCREMENT,
    CODICE_VEICOLO      INTEGER NOT NULL UNIQUE,
    NOME_VEICOLO        TEXT COLLATE NOCASE
);

CREATE TABLE TAB_PROVE (
    COUNTER_TAB_PROVE INTEGER PRIMARY KEY AUTOINCREMENT,
    CODICE_PROVA      INTEGER NOT NULL UNIQUE,
    NOME_PROVA        TEXT COLLATE NOCASE,
    NOME_FILE         TEXT COLLATE NOCASE,
    PATH_FILE         TEXT COLLATE NOCASE,
    DATAORA_FILE      TEXT,
    IS_IMPORTATO      INTEGER,
    CODICE_TIPOPROVA  INTEGER,
    CODICE_VEICOLO    INTEGER,
    CODICE_PILOTA     INTEGER,
    CODICE_CAMPIONATO INTEGER,
    CODICE_PISTA      INTEGER,
    COMMENTO          TEXT,
    DATAORA_PROVA     TEXT,
    NUMERO_GIRI_PROVA INTEGER,
    NUMERO_GIRO_BEST  INTEGER,
    TEMPO_GIRO_BEST   INTEGER,
    NOME_MAPPA        TEXT COLLATE NOCASE
);
CREATE INDEX IX_TAB_PROVE_FILE ON TAB_PROVE (NOME_FILE, PATH_FILE);

CREATE TABLE TAB_RUN (
    COUNTER_TAB_RUN            INTEGER PRIMARY KEY AUTOINCREMENT,
    CODICE_RUN                 INTEGER NOT NULL UNIQUE,
    CODICE_PROVA               INTEGER,
    NUMERO_RUN                 INTEGER,
    NOME_RUN                   TEXT COLLATE NOCASE,
    NOTE_RUN                   TEXT,
    LUNGHEZZA_GARA             INTEGER,
    -- columns of the download program: channel, lap and constant counts,
    -- sizes and the three binary blocks of a run
    NMISURE                    INTEGER,
    NMISHW                     INTEGER,
    NGIRI                      INTEGER,
    NCONST                     INTEGER,
    SIZERAW                    INTEGER,
    SIZEMIS                    INTEGER,
    MISURE_RUN                 BLOB,
    DATI_RUN                   BLOB,
    MATHCONST_RUN              BLOB,
    CODICE_TIPO_RUN            INTEGER,
    DRIVE_NUMBER               INTEGER,
    DRIVEN_NUMBER              INTEGER,
    WHEEL_CIRC                 REAL,
    WHEEL_PULSE_NUMBER         INTEGER,
    TIME_DIAL_IN               INTEGER,
    TIME_REACTION              INTEGER,
    TIME_0060                  INTEGER,
    TIME_0330                  INTEGER,
    TIME_0660                  INTEGER,
    TIME_1000                  INTEGER,
    TIME_1320                  INTEGER,
    SPEED_0330                 REAL,
    SPEED_0660                 REAL,
    SPEED_1320                 REAL,
    TIME_COMPETITOR_DIAL_IN    INTEGER,
    LANE                       INTEGER,
    VICTORY                    INTEGER,
    MARGIN_OF_VICTORY          INTEGER,
    DATE_TIME                  TEXT,
    MAX_RPM                    REAL,
    MAX_SPD                    REAL,
    MAX_TEMP1                  REAL,
    MAX_TEMP2                  REAL,
    LAUNCH_RPM                 REAL,
    LAUNCH_TEMP1               REAL,
    LAUNCH_TEMP2               REAL,
    VEHICLE_WEIGHT             REAL,
    PRESS_FRONT_TIRE           REAL,
    PRESS_REAR_TIRE            REAL,
    LIGHT_CONDITION            INTEGER,
    WEATHER_CONDITION          INTEGER,
    WIND_DIRECTION             INTEGER,
    WIND_SPEED                 REAL,
    BALLAST                    REAL,
    TEMP_ASPHALT               REAL,
    TEMP_AIR                   REAL,
    HUMIDITY                   REAL,
    PRESSURE                   REAL,
    CORRECTED_AIR              REAL,
    CORRECTED_ALTITUDE         REAL,
    RATIO_AIR_DENSITY          REAL,
    DEW_POINT                  REAL,
    NOTE_TIMESLIP              TEXT,
    NOTE_WEATHER               TEXT,
    NOTE_READINGS              TEXT,
    NOTE_SETTINGS              TEXT,
    SHIFT_RPM_VALUE            REAL,
    SHIFT_RPM_DISTANCE         REAL,
    SHIFT_RPM_TIME             INTEGER,
    RPM_121_VALUE              REAL,
    RPM_121_DISTANCE           REAL,
    RPM_121_TIME               INTEGER,
    TIME_CAR_REACTION          INTEGER,
    TIMENEW_DIAL_IN            INTEGER,
    TIMENEW_REACTION           INTEGER,
    TIMENEW_0060               INTEGER,
    TIMENEW_0330               INTEGER,
    TIMENEW_0660               INTEGER,
    TIMENEW_1000               INTEGER,
    TIMENEW_1320               INTEGER,
    TIMENEW_COMPETITOR_DIAL_IN INTEGER,
    TIMENEW_CAR_REACTION       INTEGER,
    TIMENEW_MARGIN_OF_VICTORY  INTEGER,
    TIMENEW_SHIFT_RPM_TIME     INTEGER,
    TIMENEW_RPM_121_TIME       INTEGER
);
CREATE INDEX IX_TAB_RUN_PROVA ON TAB_RUN (CODICE_PROVA, NUMERO_RUN);

INSERT INTO TAB_CAMPIONATI (CODICE_CAMPIONATO, NOME_CAMPIONATO) VALUES (0, 'None');
INSERT INTO TAB_PILOTI (CODICE_PILOTA, NOME_PILOTA) VALUES (0, 'None');
INSERT INTO TAB_PISTE (CODICE_PISTA, NOME_PISTA) VALUES (0, 'None');
INSERT INTO TAB_VEICOLI (CODICE_VEICOLO, NOME_VEICOLO) VALUES (0, 'None');

COMMIT;
