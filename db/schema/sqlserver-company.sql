-- Company database on SQL Server: the transport price differences.
-- Text columns are Unicode, so Traditional Chinese is kept whatever the collation.
CREATE TABLE KXTRA (
    RA001 VARCHAR(20) NOT NULL PRIMARY KEY,
    RA002 NVARCHAR(40) NULL,
    RA003 NVARCHAR(80) NULL,
    RA004 DECIMAL(18, 4) NULL,
    RA005 NVARCHAR(MAX) NULL
);
