-- Configuration database of DragPelmora: units, display units, conversions
-- between units, sensors and sensor polylines. Read-only for both programs;
-- DATABASE/Configs_20800QEL.db is made from this file when it is missing.
--
-- What the rows are for:
--  FW_UNITABASE       base units. 20 (degrees Celsius) and 30 (km/h) are wired
--                     into the sensor conversion; 21/31 are their imperial
--                     twins; 40/41 bar and PSI; 50 rpm; 60 volt; 70 percent.
--  FW_UNITAMISURA_VISUALIZ
--                     display units. 1000/1020 (deg C/F), 2011/2031 (km/h, mph),
--                     3011/3040 (bar, PSI) are the unit codes the program writes
--                     behind a channel's unit text; 100/102/201/203 are the ones
--                     whose texts the channel-unit lookup asks for; 5000 rpm,
--                     6000 volt, 7000 percent for the other sensors.
--  FW_CONVERSIONI_UNITABASE
--                     linear conversions out = in * COEFF_A1 + COEFF_A0 between
--                     the metric and imperial units (deg C <-> deg F,
--                     km/h <-> mph, bar <-> PSI).
--  FW_SENSORI         sensor 0 engine speed and 91 exhaust / cylinder-head
--                     thermocouple (the download program's RPM, EGT and CHT
--                     channels), 77 driveshaft revolutions (SHAFT, and the drag
--                     processing's speed), 1 wheel speed; all four converted by
--                     sensor type (FUNZIONE_O_SPEZZATA 0). Sensor 52 is a
--                     0.5-4.5 V oil-pressure sender, 0-10 bar, converted by its
--                     polynomial (FUNZIONE_O_SPEZZATA 1); sensor 83 a water
--                     temperature thermistor converted by polyline 3.
--  TAB_PUNTI_SPEZZATE polyline 3 of sensor 83: raw value to degrees Celsius,
--                     in ORDINAMENTO_PUNTI order, ended by x = 65535.
-- Texts are UTF-8. Names compare without regard to case.

PRAGMA foreign_keys = OFF;
BEGIN TRANSACTION;

CREATE TABLE FW_UNITABASE (
    COUNTER_UNITABASE   INTEGER PRIMARY KEY AUTOINCREMENT,
    CODICE_UNITA_BASE   INTEGER NOT NULL UNIQUE,
    STRINGA_UNITAMISURA TEXT COLLATE NOCASE NOT NULL DEFAULT ''
);

CREATE TABLE FW_UNITAMISURA_VISUALIZ (
    COUNTER_UNITAMISURA_VISUALIZ INTEGER PRIMARY KEY AUTOINCREMENT,
    CODICE_UNITA_VISUALIZZATA    INTEGER NOT NULL UNIQUE,
    CODE_UNITAMISURA_BASE        INTEGER NOT NULL,
    NUM_DECIMALI                 INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE FW_CONVERSIONI_UNITABASE (
    COUNTER_CONVERSIONI    INTEGER PRIMARY KEY AUTOINCREMENT,
    CODE_UNITAMIS_BASE_IN  INTEGER NOT NULL,
    CODE_UNITAMIS_BASE_OUT INTEGER NOT NULL,
    COEFF_A1               REAL NOT NULL DEFAULT 1,
    COEFF_A0               REAL NOT NULL DEFAULT 0
);

CREATE TABLE FW_SENSORI (
    counter                        INTEGER PRIMARY KEY AUTOINCREMENT,
    CODICE_SENSORE                 INTEGER NOT NULL UNIQUE,
    CATEGORIA_LOGGER_SENSORE       INTEGER NOT NULL DEFAULT 0,
    ETICHETTA_COD_SENS             TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    CODICE_UNITMIS_BASE            INTEGER NOT NULL DEFAULT 0,
    SET_UNITAMIS_VISUALIZZ         INTEGER NOT NULL DEFAULT 0,
    VERS_FIRMWARE                  INTEGER NOT NULL DEFAULT 0,
    FUNZIONE_O_SPEZZATA            INTEGER NOT NULL DEFAULT 0,
    COEFF_A4                       REAL NOT NULL DEFAULT 0,
    COEFF_A3                       REAL NOT NULL DEFAULT 0,
    COEFF_A2                       REAL NOT NULL DEFAULT 0,
    COEFF_A1                       REAL NOT NULL DEFAULT 0,
    COEFF_A0                       REAL NOT NULL DEFAULT 0,
    GAIN_SENSORE                   INTEGER NOT NULL DEFAULT 0,
    TARATURA_SENSORE               INTEGER NOT NULL DEFAULT 0,
    TIPO_SENSORE                   INTEGER NOT NULL DEFAULT 0,
    CATEGORIA_SENSORE              INTEGER NOT NULL DEFAULT 0,
    UTILIZZABILE                   INTEGER NOT NULL DEFAULT 1,
    DESCRIZIONE                    TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    CODE_FREQ_MIN_SENSORE          INTEGER NOT NULL DEFAULT 0,
    CODE_FREQ_MAX_SENSORE          INTEGER NOT NULL DEFAULT 0,
    DEFAULT_INI_SCALA_VIS_SENSORE  REAL NOT NULL DEFAULT 0,
    DEFAULT_FINE_SCALA_VIS_SENSORE REAL NOT NULL DEFAULT 0,
    ORDINE_VISUALIZZAZIONE         INTEGER NOT NULL DEFAULT 0,
    GRUPPO                         INTEGER NOT NULL DEFAULT 0,
    CODE_FILTRO_VREF               INTEGER NOT NULL DEFAULT 0,
    UNIT_MIS_GLOBALE               INTEGER NOT NULL DEFAULT 0,
    ECCEZIONE                      INTEGER NOT NULL DEFAULT 0,
    NO_ALARM_MSG                   INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE TAB_PUNTI_SPEZZATE (
    COUNTER_PUNTI_SPEZZATE INTEGER PRIMARY KEY AUTOINCREMENT,
    CODE_SPEZZATA          INTEGER NOT NULL,
    ORDINAMENTO_PUNTI      INTEGER NOT NULL,
    ASCISSA_PUNTO          INTEGER NOT NULL,
    ORDINATA_PUNTO         INTEGER NOT NULL,
    UNIQUE (CODE_SPEZZATA, ORDINAMENTO_PUNTI)
);

INSERT INTO FW_UNITABASE (CODICE_UNITA_BASE, STRINGA_UNITAMISURA) VALUES
    (20, '°C'),
    (21, '°F'),
    (30, 'km/h'),
    (31, 'mph'),
    (40, 'bar'),
    (41, 'PSI'),
    (50, 'rpm'),
    (60, 'V'),
    (70, '%');

INSERT INTO FW_UNITAMISURA_VISUALIZ (CODICE_UNITA_VISUALIZZATA, CODE_UNITAMISURA_BASE, NUM_DECIMALI) VALUES
    (100, 20, 0),
    (102, 21, 0),
    (201, 30, 1),
    (203, 31, 1),
    (1000, 20, 0),
    (1020, 21, 0),
    (2011, 30, 1),
    (2031, 31, 1),
    (3011, 40, 2),
    (3040, 41, 1),
    (5000, 50, 0),
    (6000, 60, 2),
    (7000, 70, 0);

INSERT INTO FW_CONVERSIONI_UNITABASE (CODE_UNITAMIS_BASE_IN, CODE_UNITAMIS_BASE_OUT, COEFF_A1, COEFF_A0) VALUES
    (20, 21, 1.8, 32.0),
    (21, 20, 0.5555556, -17.777779),
    (30, 31, 0.6213712, 0.0),
    (31, 30, 1.609344, 0.0),
    (40, 41, 14.503774, 0.0),
    (41, 40, 0.06894757, 0.0);

INSERT INTO FW_SENSORI (CODICE_SENSORE, ETICHETTA_COD_SENS, CODICE_UNITMIS_BASE, SET_UNITAMIS_VISUALIZZ,
                        FUNZIONE_O_SPEZZATA, COEFF_A4, COEFF_A3, COEFF_A2, COEFF_A1, COEFF_A0, TIPO_SENSORE,
                        DESCRIZIONE, DEFAULT_INI_SCALA_VIS_SENSORE, DEFAULT_FINE_SCALA_VIS_SENSORE,
                        ORDINE_VISUALIZZAZIONE) VALUES
    (0,  'RPM',   50, 5000, 0, 0, 0, 0, 1,         0,       0,  'Engine speed',                  0, 10000, 1),
    (1,  'SPEED', 30, 2011, 0, 0, 0, 0, 1,         0,       1,  'Wheel speed',                   0, 300,   2),
    (52, 'OILP',  40, 3011, 1, 0, 0, 0, 0.0030525, -1.2515, 52, 'Oil pressure sender 0-10 bar',  0, 10,    3),
    (77, 'SHAFT', 50, 5000, 0, 0, 0, 0, 1,         0,       77, 'Driveshaft revolutions',        0, 10000, 4),
    (83, 'WATER', 20, 1000, 3, 0, 0, 0, 0,         0,       83, 'Water temperature thermistor',  0, 120,   5),
    (91, 'TEMP',  20, 1000, 0, 0, 0, 0, 1,         0,       91, 'Exhaust / cylinder head temperature', 0, 1000, 6);

INSERT INTO TAB_PUNTI_SPEZZATE (CODE_SPEZZATA, ORDINAMENTO_PUNTI, ASCISSA_PUNTO, ORDINATA_PUNTO) VALUES
    (3, 1, 350, 80),
    (3, 2, 460, 70),
    (3, 3, 608, 60),
    (3, 4, 806, 50),
    (3, 5, 1062, 40),
    (3, 6, 1383, 30),
    (3, 7, 1568, 25),
    (3, 8, 1767, 20),
    (3, 9, 2195, 10),
    (3, 10, 2634, 0),
    (3, 11, 65535, 0);

COMMIT;
