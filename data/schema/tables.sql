-- The tables of Quolvanix.mdb, in the Jet dialect of the recordset layer (COUNTER,
-- LONG, SHORT, TEXT(n), MEMO, DATETIME; texts compare without regard to case).
-- tools/makedb runs this script on a new file (in incremental auto-vacuum mode, so that
-- purges give their room back to the file system), then rows.sql.
--
-- The database enforces no relation between the tables: the data classes keep them,
-- and a profile's rows may be deleted in any order. Keys and indexes only.

-- Profiles: one SERVICE row per profile, its parameters and its thresholds.
CREATE TABLE SERVICE (
  SVRFNBR COUNTER,
  STRFNBR LONG,
  SVNAME TEXT(255),
  SVPOLL LONG,
  SVDATA LONG,
  SVENABLE LONG
);
-- Profile names are unique in any letter case.
CREATE UNIQUE INDEX SERVICE_SVNAME ON SERVICE (SVNAME);

-- SPVALUE holds a whole SQL statement for SQL query profiles, so it has no size limit.
CREATE TABLE SERVPARA (
  SVRFNBR LONG NOT NULL,
  PDRFNBR LONG NOT NULL,
  SPVALUE MEMO,
  PRIMARY KEY (SVRFNBR, PDRFNBR)
);

CREATE TABLE SERVMETR (
  SVRFNBR LONG NOT NULL,
  MDRFNBR LONG NOT NULL,
  SMVAL LONG,
  PRIMARY KEY (SVRFNBR, MDRFNBR)
);

-- Code tables, filled by rows.sql.
CREATE TABLE PARADEFN (
  PDRFNBR LONG PRIMARY KEY,
  PDSEQ LONG,
  PDDESC TEXT(255)
);

CREATE TABLE METRICS (
  MTRFNBR LONG PRIMARY KEY,
  MTDESC TEXT(255)
);

CREATE TABLE METRDEFN (
  MDRFNBR LONG PRIMARY KEY,
  STRFNBR LONG,
  MTRFNBR LONG
);
CREATE INDEX METRDEFN_STRFNBR ON METRDEFN (STRFNBR);

CREATE TABLE STATUS (
  SSRFNBR LONG PRIMARY KEY,
  SSDESC TEXT(255)
);

-- Service types are numbered by the data layer, not by the database: the built-in and
-- well-known types by the numbers they are shipped with, user types from 100001.
CREATE TABLE SERVTYPE (
  STRFNBR LONG PRIMARY KEY,
  STCLASS TEXT(1),
  STPORT TEXT(255),
  STSERV TEXT(255),
  STENABLE LONG
);

-- Alert policy and settings.
CREATE TABLE ALERTS (
  ALRFNBR COUNTER,
  SVRFNBR LONG,
  SSRFNBR LONG,
  ALMETHOD TEXT(255),
  ALPARA TEXT(255)
);
CREATE INDEX ALERTS_SVRFNBR ON ALERTS (SVRFNBR);

CREATE TABLE ALERTRCPT (
  ARRFNBR COUNTER,
  ARNAME TEXT(255),
  ESRFNBR LONG,
  AREMAIL TEXT(255),
  ARICQ TEXT(255),
  ARMOBILE TEXT(255),
  ARPAGER TEXT(255),
  ARTEL TEXT(255),
  ARFAX TEXT(255),
  ARENABLE LONG
);

CREATE TABLE EMAILSERVER (
  ESRFNBR COUNTER,
  ESNAME TEXT(255),
  ESSETYP TEXT(255),
  ESORIGIN TEXT(255),
  ESSEADD TEXT(255)
);

CREATE TABLE QXUSER (
  URRFNBR COUNTER,
  URTYPE TEXT(255),
  URLOGIN TEXT(255),
  URPASS TEXT(255),
  URREFRSH LONG,
  USSORTORD TEXT(255)
);
-- Logins compare without regard to case (text columns do), so "eve" and "EVE" are one.
CREATE UNIQUE INDEX QXUSER_URLOGIN ON QXUSER (URLOGIN);

-- History.
CREATE TABLE SYSLOG (
  SLRFNBR COUNTER,
  SLTIME DATETIME,
  SLLOGIN TEXT(255),
  SLEVENT TEXT(255)
);
CREATE INDEX SYSLOG_SLTIME ON SYSLOG (SLTIME);

CREATE TABLE ALARMLOG (
  ALRFNBR COUNTER,
  SVRFNBR LONG,
  MTRFNBR LONG,
  SSRFNBR LONG,
  ALTIME DATETIME,
  ALVAL LONG
);
-- Each log's time index serves the reads and purges of a day or a span; the poll log's
-- profile-and-time index those of one profile. The alarm log has no index by profile: a
-- day of it is small, and a purge, which deletes a day's rows of every profile together,
-- would change a page of such an index for nearly every row (data/database_manager.cpp
-- drops the one of a database made before).
CREATE INDEX ALARMLOG_ALTIME ON ALARMLOG (ALTIME);

CREATE TABLE POLLLOG (
  PLRFNBR COUNTER,
  SVRFNBR LONG,
  PLTIME DATETIME,
  MTRFNBR LONG,
  SSRFNBR LONG,
  PLVAL LONG
);
CREATE INDEX POLLLOG_SVRFNBR_PLTIME ON POLLLOG (SVRFNBR, PLTIME);
CREATE INDEX POLLLOG_PLTIME ON POLLLOG (PLTIME);

CREATE TABLE POLLRSLT (
  PLRFNBR COUNTER,
  SVRFNBR LONG,
  PLTIME DATETIME,
  MTRFNBR LONG,
  SSRFNBR LONG,
  PLVAL LONG,
  PLACK SHORT
);
CREATE INDEX POLLRSLT_SVRFNBR ON POLLRSLT (SVRFNBR, MTRFNBR);
-- The result pages read every latest result newest first (PLTIME, then PLRFNBR, both
-- descending) from this index alone; data/database_manager.cpp adds it to a database
-- made before it.
CREATE INDEX POLLRSLT_PLTIME ON POLLRSLT (PLTIME, PLRFNBR, SVRFNBR, MTRFNBR, SSRFNBR, PLVAL, PLACK);
